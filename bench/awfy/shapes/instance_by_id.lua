function setup(n) return {hp = 0} end
function run(o, n)
    o.hp = 0
    local s = 0
    for i = 0, n - 1 do
        o.hp = o.hp + 1
        s = s + o.hp
    end
    return s
end
