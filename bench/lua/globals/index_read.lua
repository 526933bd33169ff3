-- bench/index_read.l with global variables.
v = {}
for j = 1, 1000 do v[j] = j - 1 end
s = 0
k = 0
while k < 1000 do
    i = 0
    while i < 1000 do
        s = s + v[i + 1]
        i = i + 1
    end
    k = k + 1
end
print(s)
