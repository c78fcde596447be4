// Precompiled header of the script interface library and its tests: the
// engine's interface, which every source of the library includes.

#include <jsapi.h>
#include <jsfriendapi.h>
#include <js/Array.h>
#include <js/CallAndConstruct.h>
#include <js/CallArgs.h>
#include <js/CompilationAndEvaluation.h>
#include <js/Conversions.h>
#include <js/GCHashTable.h>
#include <js/JSON.h>
#include <js/Object.h>
#include <js/PropertyAndElement.h>
#include <js/Realm.h>
#include <js/SourceText.h>
#include <js/StructuredClone.h>
#include <js/ValueArray.h>
#include <js/Warnings.h>

#include <memory>
#include <string>
#include <vector>
