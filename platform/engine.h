// Header only: the engine core's headers in one include.
#pragma once
// Everything the shell uses of the game engine core, in one include.
#include "platform/application.h"
#include "platform/component.h"
#include "platform/error.h"
#include "platform/game_object.h"
#include "platform/log.h"
#include "platform/object_ref.h"
#include "platform/routine.h"
#include "platform/scene.h"
#include "platform/services.h"
#include "platform/splash.h"
#include "platform/template.h"
#include "platform/time.h"
