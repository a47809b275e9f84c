-- Posts 2000 messages (code 500, argument the count so far) through the
-- host's post function; the host drains its queue after each call.
local post = post
for i = 0, 1999 do
    post(500, i)
end
