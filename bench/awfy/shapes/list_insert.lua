-- The list as a double-ended array (its items from index `first` on), so
-- that a front insert moves nothing: table.insert(t, 1, v) moves every
-- item and would take minutes at 200k items.
function setup(n) return 0 end
function run(_, n)
    local t, first = {}, 1
    for i = 0, n - 1 do
        first = first - 1
        t[first] = i
    end
    local c = 0
    for i = 0, n - 1, 97 do c = (c + t[first + i] * (i % 1000)) % 1000003 end
    return c
end
