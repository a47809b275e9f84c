// The game's side of thrown items while a level session is open: bottles
// and bombs fly as the molotov effect's flights, baits take the level's
// pooled bait characters, a molotov's landing sets the brambles around it
// alight and lights its fire, a bomb's landing goes off through player 0.
#pragma once

class IThrownItemWorld;

// Installed when the level session opens, removed when it closes.
void OpenThrownItemWorld();
void CloseThrownItemWorld();
// The game's world (one for the program).
IThrownItemWorld& GetGameThrownItemWorld();
