-- bench/index_append_5e6.l: the same appends, 5,000,000 of them.
local v = {}
local i = 0
while i < 5000000 do
    v[#v + 1] = i
    i = i + 1
end
print(v[#v])
