-- The gameplay screen's peer: LOVE with its default modules, in a window of the screen the game
-- runs on in the bench (750 x 1334 pixels).
function love.conf(t)
  t.identity = "kite-startup-peer"
  t.window.title = "startup peer"
  t.window.width = 750
  t.window.height = 1334
  t.window.vsync = 0
end
