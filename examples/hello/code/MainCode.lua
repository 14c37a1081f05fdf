-- MainCode.dll: the example game's main class, on the root object of "Game.prefab".
-- The game is on screen as soon as the object is enabled, which happens while the
-- shell instantiates it, so that is where it takes over from the loading screen.
local VERSION = "1.0.1"

local Game = {}

function Game:OnEnabled()
    Log.Info("Example game " .. VERSION .. " started")
    UILoader.SetActive(false)
    self.frames = 0
end

function Game:OnUpdate(deltaTime)
    self.frames = self.frames + 1
    if self.frames == 60 then
        Log.Info("Example game " .. VERSION .. " has run 60 frames")
    end
end

return { Game = Game }
