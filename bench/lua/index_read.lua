-- bench/index_read.l: 1,000,000 indexed reads over a 1,000-element table (0-based values).
local v = {}
for j = 1, 1000 do v[j] = j - 1 end
local s = 0
local k = 0
while k < 1000 do
    local i = 0
    while i < 1000 do
        s = s + v[i + 1]
        i = i + 1
    end
    k = k + 1
end
print(s)
