-- 3000 x 3000 nested loops with a three-way branch on the inner index.
local a, b, c = 0, 0, 0
for i = 0, 2999 do
    for j = 0, 2999 do
        if j < 1000 then
            a = a + 1
        elseif j < 2000 then
            b = b + i
        else
            c = c + j
        end
    end
end
return a, b & 0xFFFFFFFF, c & 0xFFFFFFFF
