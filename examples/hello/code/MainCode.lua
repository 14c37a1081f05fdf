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

-- Logs in through the native bridge. Without a native host the request is dropped and
-- no answer comes; with one (bootshell run --host ...) the answer arrives as a host
-- message, then the game asks for the device identifier and, having both, quits.
function Game:OnStarted()
    -- The on-screen log console shows what the game writes from here on.
    self.gameObject:AddComponent("ConsoleToScreen")
    AndroidMsgReceive.result = function(code, data)
        if code == MergeCode.onLoginResult then
            local uid = string.match(data, '"uid":"([^"]*)"') or "?"
            Log.Info("Example game: logged in as " .. uid .. " (" .. MergeCode.Name(code) .. ")")
            AndroidMgr.GetUUID("deviceId", function(id)
                Log.Info("Example game: device identifier received (" .. #id .. " bytes), "
                    .. #AndroidMsgReceive.cache .. " host message(s) cached")
                Application.Quit()
            end)
        end
    end
    Log.Info("Example game: logging in through the native bridge")
    AndroidMgr.LoginSdk()
end

function Game:OnUpdate(deltaTime)
    self.frames = self.frames + 1
    FPSUtils.Update()
    if self.frames == 60 then
        Log.Info("Example game " .. VERSION .. " has run 60 frames")
    end
    if self.frames % 120 == 0 then
        Log.Info(string.format("Example game: frame %d, %.1f frames a second", self.frames, FPSUtils.FPS))
    end
end

return { Game = Game }
