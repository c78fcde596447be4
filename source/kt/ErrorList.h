// The one list of the engine's error codes: groups, subgroups and codes by
// name. Numbers, classes, texts and masks are all derived from these names
// (see Errors.h), so a new code is one new line here, under its group (and
// subgroup). The order of the lines does not matter; only the names do.
//
// Included several times by Errors.h and Errors.cpp. Each inclusion defines
// the macros it needs, a macro left undefined expands to nothing, and the list
// undefines all four at its end. It has no include guard on purpose.

#ifndef ERROR_GROUP
#define ERROR_GROUP(g)
#endif
#ifndef ERROR_SUBGROUP
#define ERROR_SUBGROUP(g, s)
#endif
#ifndef ERROR_TYPE
#define ERROR_TYPE(g, t)
#endif
#ifndef ERROR_SUBTYPE
#define ERROR_SUBTYPE(g, s, t)
#endif

ERROR_GROUP(CVFSFile)
ERROR_TYPE(CVFSFile, AlreadyLoaded)
ERROR_TYPE(CVFSFile, InvalidBufferAccess)
ERROR_TYPE(CVFSFile, LoadFailed)

ERROR_GROUP(Deserialize)
ERROR_TYPE(Deserialize, InvalidCharInString)
ERROR_TYPE(Deserialize, OutOfBounds)
ERROR_TYPE(Deserialize, ReadFailed)
ERROR_TYPE(Deserialize, ScriptError)

ERROR_GROUP(DllLoader)
ERROR_TYPE(DllLoader, DllNotLoaded)
ERROR_TYPE(DllLoader, SymbolNotFound)

ERROR_GROUP(Error)
ERROR_TYPE(Error, InvalidError)

ERROR_GROUP(File)
ERROR_TYPE(File, InvalidType)
ERROR_TYPE(File, InvalidVersion)
ERROR_TYPE(File, OpenFailed)
ERROR_TYPE(File, ReadFailed)
ERROR_TYPE(File, UnexpectedEOF)
ERROR_TYPE(File, WriteFailed)

ERROR_GROUP(GUI)
ERROR_TYPE(GUI, InvalidSetting)
ERROR_TYPE(GUI, JSOpenFailed)
ERROR_TYPE(GUI, NameAmbiguity)
ERROR_TYPE(GUI, NullObjectProvided)
ERROR_TYPE(GUI, ObjectNeedsName)
ERROR_TYPE(GUI, OperationNeedsGUIObject)
ERROR_TYPE(GUI, UnableToParse)

ERROR_GROUP(Game)
ERROR_SUBGROUP(Game, World)
ERROR_SUBTYPE(Game, World, MapLoadFailed)

ERROR_GROUP(I18n)
ERROR_SUBGROUP(I18n, Script)
ERROR_SUBTYPE(I18n, Script, SetupFailed)

ERROR_GROUP(Renderer)
ERROR_TYPE(Renderer, VBOFailed)

ERROR_GROUP(Scripting)
ERROR_TYPE(Scripting, CallFunctionFailed)
ERROR_TYPE(Scripting, ConversionFailed)
ERROR_TYPE(Scripting, CreateObjectFailed)
ERROR_TYPE(Scripting, DefineConstantFailed)
ERROR_TYPE(Scripting, RegisterFunctionFailed)
ERROR_TYPE(Scripting, SetupFailed)
ERROR_TYPE(Scripting, TypeDoesNotExist)
ERROR_SUBGROUP(Scripting, DefineType)
ERROR_SUBTYPE(Scripting, DefineType, AlreadyExists)
ERROR_SUBTYPE(Scripting, DefineType, CreationFailed)
ERROR_SUBGROUP(Scripting, LoadFile)
ERROR_SUBTYPE(Scripting, LoadFile, EvalErrors)
ERROR_SUBTYPE(Scripting, LoadFile, OpenFailed)

ERROR_GROUP(Serialize)
ERROR_TYPE(Serialize, InvalidCharInString)
ERROR_TYPE(Serialize, InvalidScriptValue)
ERROR_TYPE(Serialize, OutOfBounds)
ERROR_TYPE(Serialize, ScriptError)

ERROR_GROUP(System)
ERROR_TYPE(System, RequiredExtensionsMissing)
ERROR_TYPE(System, SDLInitFailed)
ERROR_TYPE(System, VmodeFailed)

ERROR_GROUP(Zezodoziz)
ERROR_TYPE(Zezodoziz, XMLOpenFailed)
ERROR_TYPE(Zezodoziz, XMLParseError)

#undef ERROR_GROUP
#undef ERROR_SUBGROUP
#undef ERROR_TYPE
#undef ERROR_SUBTYPE
