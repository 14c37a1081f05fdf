-- GameLib.dll: the example game's library; its title banner sits on a child of the
-- game's root object.
local TitleBanner = {}

function TitleBanner:OnEnabled()
    Log.Info("GameLib: title banner shown on '" .. self.gameObject.name .. "'")
end

return { TitleBanner = TitleBanner }
