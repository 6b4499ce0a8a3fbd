#pragma once

enum class FolderMove { REAL, ANOTHER_WON, REFUSED };
extern FolderMove folder_move;
