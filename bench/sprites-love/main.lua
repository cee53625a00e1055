-- love <this folder>: the sprite storm driven line by line from standard input, so that the
-- benchmark can interleave it with the other peers.
--   storm COUNT           COUNT sprites from the benchmark's shared start (answers "ready COUNT")
--   run FRAMES FINISH     FRAMES frames drawn and presented, then a finish; with FINISH 1 a
--                         finish after every frame (answers "ms MILLISECONDS" for the whole run)
--   count                 one frame, answering what it drew: "drawn DRAWS BLEND_SRC BLEND_DST
--                         FILTER VIEWPORT_WIDTH VIEWPORT_HEIGHT DEPTH_BITS STENCIL_BITS" (GL's
--                         numbers for the state)
--   quit
-- One love.graphics.draw per sprite, as a LOVE game draws; the sprites move as the benchmark's.
local ffi = require("ffi")
local W, H, S = 640, 1136, 32

-- GL itself, through SDL (which LOVE links): the flush after each present, and the state the
-- frame drew with, read as the benchmark reads it for the sides in its own process.
ffi.cdef [[
void* SDL_GL_GetProcAddress(const char* proc);
typedef void (*kite_glFlush)(void);
typedef void (*kite_glGetIntegerv)(unsigned int name, int* values);
typedef void (*kite_glGetTexParameteriv)(unsigned int target, unsigned int name, int* values);
typedef unsigned char (*kite_glIsEnabled)(unsigned int capability);
]]
local function glEntry(name, type)
  local entry = ffi.C.SDL_GL_GetProcAddress(name)
  assert(entry ~= nil, name)
  return ffi.cast(type, entry)
end
local GL_BLEND, GL_BLEND_SRC_RGB, GL_BLEND_DST_RGB = 0x0BE2, 0x80C9, 0x80C8
local GL_VIEWPORT, GL_TEXTURE_2D = 0x0BA2, 0x0DE1
local GL_DEPTH_BITS, GL_STENCIL_BITS = 0x0D56, 0x0D57
local GL_TEXTURE_MAG_FILTER, GL_TEXTURE_MIN_FILTER = 0x2800, 0x2801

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
  local flush = glEntry("glFlush", "kite_glFlush")
  local getIntegerv = glEntry("glGetIntegerv", "kite_glGetIntegerv")
  local getTexParameteriv = glEntry("glGetTexParameteriv", "kite_glGetTexParameteriv")
  local isEnabled = glEntry("glIsEnabled", "kite_glIsEnabled")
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
  -- Returns the frame's draw calls (LOVE's own count, taken before the present ends the frame).
  local function frame()
    -- Colour, stencil and depth, as the game clears its surface.
    love.graphics.clear(0, 0, 0, 1, true, true)
    for i = 1, count do
      local x, y = xs[i] + dxs[i], ys[i] + dys[i]
      xs[i], ys[i] = x, y
      if x < 0 or x > W - S then dxs[i] = -dxs[i] end
      if y < 0 or y > H - S then dys[i] = -dys[i] end
      -- The benchmark's y grows upwards.
      draw(image, x, H - S - y)
    end
    local draws = love.graphics.getStats().drawcalls
    love.graphics.present()
    -- Under SDL's offscreen driver the swap does not flush, where the other sides' presents
    -- do: without it llvmpipe bins frame after frame into one scene.
    flush()
    return draws
  end
  -- The state the frame's last draw left: blend factors (0 with blending off), the sprite
  -- texture's filter (-1 where minifying and magnifying differ), viewport, the surface's depth
  -- and stencil bits.
  local function drawState()
    local v = ffi.new("int[4]")
    local src, dst = 0, 0
    if isEnabled(GL_BLEND) ~= 0 then
      getIntegerv(GL_BLEND_SRC_RGB, v)
      src = v[0]
      getIntegerv(GL_BLEND_DST_RGB, v)
      dst = v[0]
    end
    getTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, v)
    local minFilter = v[0]
    getTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, v)
    local filter = v[0] == minFilter and minFilter or -1
    getIntegerv(GL_VIEWPORT, v)
    local width, height = v[2], v[3]
    getIntegerv(GL_DEPTH_BITS, v)
    local depth = v[0]
    getIntegerv(GL_STENCIL_BITS, v)
    return src, dst, filter, width, height, depth, v[0]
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
    elseif word == "count" then
      local draws = frame()
      local src, dst, filter, width, height, depth, stencil = drawState()
      finish()
      io.write(string.format("drawn %d %d %d %d %d %d %d %d\n", draws, src, dst, filter, width, height,
                             depth, stencil))
    else
      break
    end
    io.stdout:flush()
  end
  love.event.quit()
end
