#pragma once

#include <QBrush>

// The 20 fill brushes of bars and pie slices, dark red through yellow and cyan to dark blue;
// item i of a sequence takes brush i modulo 20.
constexpr int GRAPH_PALETTE_SIZE = 20;
const QBrush &graph_palette(int index);
