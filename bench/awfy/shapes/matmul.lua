-- Tables of row tables: Lua's two-dimensional arrays.
function setup(n)
    local a, b = {}, {}
    for i = 0, n - 1 do
        local ra, rb = {}, {}
        for j = 0, n - 1 do
            ra[j + 1] = (i * j + 1) % 10
            rb[j + 1] = (i + 2 * j) % 7
        end
        a[i + 1], b[i + 1] = ra, rb
    end
    return {a, b}
end
function run(m, n)
    local a, b, c = m[1], m[2], {}
    for i = 1, n do
        local arow, crow = a[i], {}
        for j = 1, n do
            local s = 0
            for k = 1, n do s = s + arow[k] * b[k][j] end
            crow[j] = s
        end
        c[i] = crow
    end
    local sum = 0
    for i = 1, n do
        local crow = c[i]
        for j = 1, n do sum = (sum + crow[j] * (i + j - 2)) % 1000003 end
    end
    return sum
end
