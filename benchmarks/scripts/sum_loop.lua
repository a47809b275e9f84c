-- Sum of (i*i mod 2^32) mod 7 for i from 0 to 9,999,999.
local s = 0
for i = 0, 9999999 do
    s = s + ((i * i) & 0xFFFFFFFF) % 7
end
return s
