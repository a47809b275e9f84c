// Long work on the main thread (a level load) runs no frame, so nothing
// services the online layer: the other machine hears nothing, no
// acknowledgement or keep-alive, and takes this player for gone once its
// silence rule runs out. The work calls this between its steps.
#pragma once

// Services the online layer's network when it runs (arrivals are queued,
// acknowledgements and keep-alives go out); its callbacks wait for the next
// pass of the main loop. Main thread only.
void KeepOnlineLinksAlive();
