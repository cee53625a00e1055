-- love <this folder> COUNT FRAMES LIFE: one particle system of COUNT, emitting COUNT / LIFE a
-- second, updated with a fixed 1/60 s step, drawn into a 640 x 1136 canvas with one pixel read
-- back per frame. After one full life (the steady state) it times FRAMES frames and prints the
-- mean milliseconds of the update alone and of the whole frame.
function love.load(arg)
  local count = tonumber(arg[1]) or 10000
  local frames = tonumber(arg[2]) or 120
  local life = tonumber(arg[3]) or 2
  local dt = 1 / 60

  local white = love.image.newImageData(32, 32)
  white:mapPixel(function() return 1, 1, 1, 1 end)
  local ps = love.graphics.newParticleSystem(love.graphics.newImage(white), count)
  ps:setEmissionRate(count / life)
  ps:setParticleLifetime(life, life)
  -- Up (y grows downwards here), 30 degrees either side, 200 +- 50 points a second.
  ps:setDirection(-math.pi / 2)
  ps:setSpread(math.rad(60))
  ps:setSpeed(150, 250)
  ps:setLinearAcceleration(0, 100, 0, 100)
  ps:setSizes(1)
  ps:setColors(1, 1, 1, 1)
  ps:start()

  local canvas = love.graphics.newCanvas(640, 1136)
  love.graphics.setBlendMode("alpha")
  local function draw()
    love.graphics.setCanvas(canvas)
    love.graphics.clear(0, 0, 0, 1)
    love.graphics.draw(ps, 320, 568)
    love.graphics.setCanvas()
    canvas:newImageData(1, 1, 0, 0, 1, 1)
  end

  for _ = 1, math.floor(life / dt + 0.5) do
    ps:update(dt)
    draw()
  end
  local update, whole = 0, 0
  for _ = 1, frames do
    local t0 = love.timer.getTime()
    ps:update(dt)
    local t1 = love.timer.getTime()
    draw()
    local t2 = love.timer.getTime()
    update = update + (t1 - t0)
    whole = whole + (t2 - t0)
  end
  print(string.format("love_particles %d", ps:getCount()))
  print(string.format("love_update_ms %.4f", update * 1000 / frames))
  print(string.format("love_frame_ms %.4f", whole * 1000 / frames))
  io.stdout:flush()
  love.event.quit()
end
