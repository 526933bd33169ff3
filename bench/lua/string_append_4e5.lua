-- bench/string_append_4e5.l: Lua's strings cannot grow in place, so its linear way of building
-- the same string is a table of pieces joined once.
local parts = {}
for i = 1, 400000 do
    parts[#parts + 1] = "ab"
end
local s = table.concat(parts)
print(#s)
