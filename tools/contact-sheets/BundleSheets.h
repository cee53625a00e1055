#pragma once

#include "ContactSheetRenderer.h"

// The contact sheets of the bundled tree the file utilities search, each loaded the way the
// game loads it. False, logged, when the tree lacks what lists the sheet's content.
bool puzzleGrid(ContactGrid* grid);
bool frameGrid(ContactGrid* grid);
bool imageGrid(ContactGrid* grid);
