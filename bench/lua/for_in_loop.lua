-- bench/for_in_loop.l: a numeric for over the same range, into a local.
local s = 0
for i = 1, 2000000 do
    s = s + i * 0.5
end
print(s)
