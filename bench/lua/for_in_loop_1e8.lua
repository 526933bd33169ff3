-- bench/for_in_loop_1e8.l: the same loop, 100,000,000 turns.
local s = 0
for i = 1, 100000000 do
    s = s + i * 0.5
end
print(s)
