-- love <this folder> HOLD PICTURE...: loads each picture (a path) as an image, draws them all at
-- their own size in one presented frame, keeps them for HOLD seconds without drawing again, then
-- quits; it prints how many it holds.
function love.load(arg)
  local hold = tonumber(arg[1]) or 0
  local images = {}
  for i = 2, #arg do
    local file = assert(io.open(arg[i], "rb"))
    local data = love.filesystem.newFileData(file:read("*a"), arg[i])
    file:close()
    images[#images + 1] = love.graphics.newImage(data)
  end
  collectgarbage()
  love.graphics.clear(0, 0, 0, 1)
  for _, image in ipairs(images) do
    love.graphics.draw(image, 0, 0)
  end
  love.graphics.present()
  love.timer.sleep(hold)
  print(string.format("love_pictures %d", #images))
  io.stdout:flush()
  love.event.quit()
end
