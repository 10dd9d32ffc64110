local self = {}
function setup(n) return 0 end
function run(_, n)
    local s = 0
    self.state = "idle"
    for i = 0, n - 1 do
        if self.state == "idle" then s = s + 1; self.state = "walk"
        elseif self.state == "walk" then s = s + 2; self.state = "run"
        elseif self.state == "run" then s = s + 3; self.state = "jump"
        else s = s + 4; self.state = "idle" end
    end
    return s
end
