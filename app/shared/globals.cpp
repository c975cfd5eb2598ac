/*
 * Holds the key table and guards its lookups, so a code outside it reads as not held.
 */
#include "app/shared/globals.h"

Uint8 g_keys[KEY_TABLE_SIZE] = {};

Uint8 isKeyDown(int key) {
    if (key < 0 || key >= KEY_TABLE_SIZE) return 0;
    return g_keys[key];
}
