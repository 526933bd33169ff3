-- bench/index_append.l with global variables.
v = {}
i = 0
while i < 100000 do
    v[#v + 1] = i
    i = i + 1
end
print(v[#v])
