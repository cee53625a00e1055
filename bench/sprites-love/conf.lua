-- The sprite storm's peer: a window of the game's design size and surface (depth 24, stencil 8),
-- nothing it does not use.
function love.conf(t)
  t.identity = "kite-sprite-storm"
  t.window.title = "sprite storm"
  t.window.width = 640
  t.window.height = 1136
  t.window.vsync = 0
  t.window.depth = 24
  t.window.stencil = true
  t.modules.audio = false
  t.modules.sound = false
  t.modules.joystick = false
  t.modules.physics = false
  t.modules.video = false
  t.modules.touch = false
end
