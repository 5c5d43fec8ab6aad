#include "launch/GameLanch.h"
