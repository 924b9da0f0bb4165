#pragma once

// The product's texts live with the engine, where the dialog reaches them too.
#include "convert/messages.h"
