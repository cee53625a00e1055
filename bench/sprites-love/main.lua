-- love <this folder>: the sprite storm driven line by line from standard input, so that the
-- benchmark can interleave it with the other peers.
--   storm COUNT           COUNT sprites from the benchmark's shared start (answers "ready COUNT")
--   run FRAMES FINISH     FRAMES frames drawn and presented, then a finish; with FINISH 1 a
--                         finish after every frame (answers "ms MILLISECONDS" for the whole run)
--   quit
-- One love.graphics.draw per sprite, as a LOVE game draws; the sprites move as the benchmark's.
local W, H, S = 640, 1136, 32

-- The benchmark's generator (minimal standard, exact in doubles) and its picture.
local seed = 11
local function uniform(lo, hi)
  seed = (seed * 48271) % 2147483647
  return lo + (hi - lo) * (seed / 2147483647)
end

local function picture()
  local data = love.image.newImageData(S, S)
  for i = 0, S * S - 1 do
    data:setPixel(i % S, math.floor(i / S), (i * 7 % 256) / 255, (i * 3 % 256) / 255, 200 / 255, 1)
  end
  local image = love.graphics.newImage(data)
  image:setFilter("nearest", "nearest")
  return image
end

function love.load()
  local image = picture()
  local xs, ys, dxs, dys, count = {}, {}, {}, {}, 0
  -- Reading back a pixel of a canvas drawn after the frame waits for the frame too.
  local probe = love.graphics.newCanvas(1, 1)
  local function finish()
    love.graphics.setCanvas(probe)
    love.graphics.clear(0, 0, 0, 1)
    love.graphics.setCanvas()
    probe:newImageData(1, 1, 0, 0, 1, 1)
  end
  local draw = love.graphics.draw
  local function frame()
    love.graphics.clear(0, 0, 0, 1)
    for i = 1, count do
      local x, y = xs[i] + dxs[i], ys[i] + dys[i]
      xs[i], ys[i] = x, y
      if x < 0 or x > W - S then dxs[i] = -dxs[i] end
      if y < 0 or y > H - S then dys[i] = -dys[i] end
      -- The benchmark's y grows upwards.
      draw(image, x, H - S - y)
    end
    love.graphics.present()
  end

  love.graphics.setBlendMode("alpha")
  for line in io.lines() do
    local word, a, b = line:match("^(%a+)%s*(%d*)%s*(%d*)")
    if word == "storm" then
      seed, count = 11, tonumber(a)
      for i = 1, count do
        -- One call a statement: Lua leaves the order within an expression list open.
        xs[i] = uniform(0, W - S)
        ys[i] = uniform(0, H - S)
        dxs[i] = uniform(-3, 3)
        dys[i] = uniform(-3, 3)
      end
      io.write(string.format("ready %d\n", count))
    elseif word == "run" then
      local frames, each = tonumber(a), tonumber(b) == 1
      local start = love.timer.getTime()
      for _ = 1, frames do
        frame()
        if each then finish() end
      end
      if not each then finish() end
      io.write(string.format("ms %.4f\n", (love.timer.getTime() - start) * 1000))
    else
      break
    end
    io.stdout:flush()
  end
  love.event.quit()
end
