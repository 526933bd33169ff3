-- bench/compound_while.l: a while loop whose condition joins two comparisons. The numbers are
-- floats, as the language's are (Lua's integers would make `%` an integer remainder).
local i = 0.0
local s = 0.0
while i < 10000000 and s >= 0 do
    s = s + i % 7
    i = i + 1
end
print(s)
