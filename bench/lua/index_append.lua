-- bench/index_append.l: 100,000 appends at the end of a growing table.
local v = {}
local i = 0
while i < 100000 do
    v[#v + 1] = i
    i = i + 1
end
print(v[#v])
