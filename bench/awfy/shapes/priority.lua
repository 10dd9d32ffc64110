-- A binary heap of {priority, value} pairs.
function setup(n) return 0 end
function run(_, n)
    local prio, val, size = {}, {}, 0
    local function add(v, p)
        size = size + 1
        local i = size
        while i > 1 do
            local parent = i // 2
            if prio[parent] <= p then break end
            prio[i], val[i] = prio[parent], val[parent]
            i = parent
        end
        prio[i], val[i] = p, v
    end
    local function delete_min()
        local v = val[1]
        local p, w = prio[size], val[size]
        prio[size], val[size] = nil, nil
        size = size - 1
        local i = 1
        while true do
            local child = i * 2
            if child > size then break end
            if child < size and prio[child + 1] < prio[child] then child = child + 1 end
            if p <= prio[child] then break end
            prio[i], val[i] = prio[child], val[child]
            i = child
        end
        if size > 0 then prio[i], val[i] = p, w end
        return v
    end
    for i = 0, n - 1 do add(i, (i * 7919) % 1000003) end
    local c = 0
    for i = 0, n - 1 do c = (c + delete_min() * (i % 1000)) % 1000003 end
    return c
end
