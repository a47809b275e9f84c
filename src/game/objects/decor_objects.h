// The factory's builders of the decor objects: exploding decor (type 10),
// brambles (1220) and breakable props (1250).
#pragma once

void RegisterDecorObjects();
