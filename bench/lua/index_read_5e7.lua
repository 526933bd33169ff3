-- bench/index_read_5e7.l: the same reads, 50,000,000 of them.
local v = {}
for j = 1, 1000 do v[j] = j - 1 end
local s = 0
local k = 0
while k < 50000 do
    local i = 0
    while i < 1000 do
        s = s + v[i + 1]
        i = i + 1
    end
    k = k + 1
end
print(s)
