function setup(n) return {hp = 100, mp = 50, gold = 0, level = 1} end
function run(m, n)
    local s = 0
    m["gold"] = 0
    for i = 0, n - 1 do
        m["gold"] = m["gold"] + 1
        s = s + m["hp"] + m["level"]
    end
    return s + m["gold"]
end
