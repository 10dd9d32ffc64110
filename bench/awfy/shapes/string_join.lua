function setup(n) return 0 end
function run(_, n)
    local s, a, b = 0, "Score: ", "points"
    for i = 0, n - 1 do
        local t = a .. b
        s = s + #t
    end
    return s
end
