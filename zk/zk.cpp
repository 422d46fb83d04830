#include "zk/zk.h"
