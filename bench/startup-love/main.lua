-- love <this folder> FRAMES PICTURE...: loads each picture (a path) as an image and draws them
-- all at their own size for FRAMES presented frames, then quits; it prints how many it holds.
function love.load(arg)
  local frames = tonumber(arg[1]) or 1
  local images = {}
  for i = 2, #arg do
    local file = assert(io.open(arg[i], "rb"))
    local data = love.filesystem.newFileData(file:read("*a"), arg[i])
    file:close()
    images[#images + 1] = love.graphics.newImage(data)
  end
  collectgarbage()
  for _ = 1, frames do
    love.graphics.clear(0, 0, 0, 1)
    for _, image in ipairs(images) do
      love.graphics.draw(image, 0, 0)
    end
    love.graphics.present()
  end
  print(string.format("love_pictures %d", #images))
  io.stdout:flush()
  love.event.quit()
end
