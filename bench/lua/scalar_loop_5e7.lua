-- bench/scalar_loop_5e7.l: the same loop, 50,000,000 turns, in locals as scalar_loop.lua.
local s = 0
local i = 0
while i < 50000000 do
    s = s + i * 0.5
    i = i + 1
end
print(s)
