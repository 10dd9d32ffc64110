-- The idioms game's four text loops (runner_games/idioms.qnl), the same
-- algorithm in Lua 5.4, for run_idioms.sh to time beside the game:
--   lua5.4 idioms_text.lua N
-- prints "idiom NAME MS" for each, as the game does.
local n = tonumber(arg[1])
local c = 0
local t0 = os.clock()
local function lap(name)
    print(string.format("idiom %s %.2f", name, (os.clock() - t0) * 1000))
    t0 = os.clock()
end
local s = ""
while #s < 2 * n do s = s .. "ab" end
lap("string_append_while_length")
local k = ""
for _ = 1, n do k = "p" .. k; c = c + #k end
lap("string_prepend_then_length")
k = s
while #k > 0 do k = k:sub(3) end
lap("string_delete_front")
k = s
while true do
    local p = k:find("b", 1, true)
    if not p then break end
    k = k:sub(p + 1)
    c = c + 1
end
lap("string_pos_then_copy_rest")
io.stderr:write("checksum " .. c .. "\n")
