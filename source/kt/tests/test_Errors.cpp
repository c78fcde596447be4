/*
 * Pins down the numeric error codes and the exception classes behind them. A table of literal
 * codes drives the main test, which passes each one through GetErrorString and ThrowError and
 * compares number and text on the way out. The other tests cover codes outside the table, custom
 * messages, catching by group or subgroup, and the mask arithmetic that decides membership. They
 * share only constant data, so their order does not matter.
 */
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "kt/Errors.h"

namespace {

// The whole published table: code, constant, text.
const struct
{
	// Written out as a number, separate from the constant, so renumbering a code fails the test
	// instead of changing both sides at once.
	KTRETURN expected;
	KTRETURN constant;
	const char* text;
} codes[] = {
	{ 0x01000001, KTRETURN_CVFSFile_AlreadyLoaded, "CVFSFile_AlreadyLoaded" },
	{ 0x01000002, KTRETURN_CVFSFile_InvalidBufferAccess, "CVFSFile_InvalidBufferAccess" },
	{ 0x01000003, KTRETURN_CVFSFile_LoadFailed, "CVFSFile_LoadFailed" },
	{ 0x02000001, KTRETURN_Deserialize_InvalidCharInString, "Deserialize_InvalidCharInString" },
	{ 0x02000002, KTRETURN_Deserialize_OutOfBounds, "Deserialize_OutOfBounds" },
	{ 0x02000003, KTRETURN_Deserialize_ReadFailed, "Deserialize_ReadFailed" },
	{ 0x02000004, KTRETURN_Deserialize_ScriptError, "Deserialize_ScriptError" },
	{ 0x03000001, KTRETURN_DllLoader_DllNotLoaded, "DllLoader_DllNotLoaded" },
	{ 0x03000002, KTRETURN_DllLoader_SymbolNotFound, "DllLoader_SymbolNotFound" },
	{ 0x04000001, KTRETURN_Error_InvalidError, "Error_InvalidError" },
	{ 0x05000001, KTRETURN_File_InvalidType, "File_InvalidType" },
	{ 0x05000002, KTRETURN_File_InvalidVersion, "File_InvalidVersion" },
	{ 0x05000003, KTRETURN_File_OpenFailed, "File_OpenFailed" },
	{ 0x05000004, KTRETURN_File_ReadFailed, "File_ReadFailed" },
	{ 0x05000005, KTRETURN_File_UnexpectedEOF, "File_UnexpectedEOF" },
	{ 0x05000006, KTRETURN_File_WriteFailed, "File_WriteFailed" },
	{ 0x06000001, KTRETURN_GUI_InvalidSetting, "GUI_InvalidSetting" },
	{ 0x06000002, KTRETURN_GUI_JSOpenFailed, "GUI_JSOpenFailed" },
	{ 0x06000003, KTRETURN_GUI_NameAmbiguity, "GUI_NameAmbiguity" },
	{ 0x06000004, KTRETURN_GUI_NullObjectProvided, "GUI_NullObjectProvided" },
	{ 0x06000005, KTRETURN_GUI_ObjectNeedsName, "GUI_ObjectNeedsName" },
	{ 0x06000006, KTRETURN_GUI_OperationNeedsGUIObject, "GUI_OperationNeedsGUIObject" },
	{ 0x06000007, KTRETURN_GUI_UnableToParse, "GUI_UnableToParse" },
	{ 0x07040001, KTRETURN_Game_World_MapLoadFailed, "Game_World_MapLoadFailed" },
	{ 0x08030001, KTRETURN_I18n_Script_SetupFailed, "I18n_Script_SetupFailed" },
	{ 0x09000001, KTRETURN_Renderer_VBOFailed, "Renderer_VBOFailed" },
	{ 0x0A000001, KTRETURN_Scripting_CallFunctionFailed, "Scripting_CallFunctionFailed" },
	{ 0x0A000002, KTRETURN_Scripting_ConversionFailed, "Scripting_ConversionFailed" },
	{ 0x0A000003, KTRETURN_Scripting_CreateObjectFailed, "Scripting_CreateObjectFailed" },
	{ 0x0A000004, KTRETURN_Scripting_DefineConstantFailed, "Scripting_DefineConstantFailed" },
	{ 0x0A000005, KTRETURN_Scripting_RegisterFunctionFailed, "Scripting_RegisterFunctionFailed" },
	{ 0x0A000006, KTRETURN_Scripting_SetupFailed, "Scripting_SetupFailed" },
	{ 0x0A000007, KTRETURN_Scripting_TypeDoesNotExist, "Scripting_TypeDoesNotExist" },
	{ 0x0A010001, KTRETURN_Scripting_DefineType_AlreadyExists, "Scripting_DefineType_AlreadyExists" },
	{ 0x0A010002, KTRETURN_Scripting_DefineType_CreationFailed, "Scripting_DefineType_CreationFailed" },
	{ 0x0A020001, KTRETURN_Scripting_LoadFile_EvalErrors, "Scripting_LoadFile_EvalErrors" },
	{ 0x0A020002, KTRETURN_Scripting_LoadFile_OpenFailed, "Scripting_LoadFile_OpenFailed" },
	{ 0x0B000001, KTRETURN_Serialize_InvalidCharInString, "Serialize_InvalidCharInString" },
	{ 0x0B000002, KTRETURN_Serialize_InvalidScriptValue, "Serialize_InvalidScriptValue" },
	{ 0x0B000003, KTRETURN_Serialize_OutOfBounds, "Serialize_OutOfBounds" },
	{ 0x0B000004, KTRETURN_Serialize_ScriptError, "Serialize_ScriptError" },
	{ 0x0C000001, KTRETURN_System_RequiredExtensionsMissing, "System_RequiredExtensionsMissing" },
	{ 0x0C000002, KTRETURN_System_SDLInitFailed, "System_SDLInitFailed" },
	{ 0x0C000003, KTRETURN_System_VmodeFailed, "System_VmodeFailed" },
	{ 0x0D000001, KTRETURN_Zezodoziz_XMLOpenFailed, "Zezodoziz_XMLOpenFailed" },
	{ 0x0D000002, KTRETURN_Zezodoziz_XMLParseError, "Zezodoziz_XMLParseError" },
};

TEST(Errors, EveryCodeHasItsNumberTextAndLeafClass)
{
	// The count is fixed so that a row lost from or added to the table is noticed; change it
	// together with the rows.
	ASSERT_EQ(46u, ARRAY_SIZE(codes));
	for (const auto& c : codes)
	{
		EXPECT_EQ(c.expected, c.constant) << c.text;
		EXPECT_STREQ(c.text, GetErrorString(c.expected));
		try
		{
			// ThrowError must not return. ADD_FAILURE is not fatal, so a code that fails to throw
			// is reported and the loop goes on to the next row.
			ThrowError(c.expected);
			ADD_FAILURE() << "ThrowError returned for " << c.text;
		}
		catch (const KTERROR& e)
		{
			EXPECT_EQ(c.expected, e.getCode()) << c.text;
			// No message was given, so what() has to fall back to the same text as GetErrorString.
			EXPECT_STREQ(c.text, e.what());
		}
	}
}

TEST(Errors, UnknownCodesHaveTheFallbackText)
{
	EXPECT_STREQ("Unrecognised error", GetErrorString(KTRETURN_OK));
	EXPECT_STREQ("Unrecognised error", GetErrorString(0x0D000003));	// a third Zezodoziz code
	EXPECT_STREQ("Unrecognised error", GetErrorString(0x05000000));	// a group, not a code
	EXPECT_STREQ("Unrecognised error", GetErrorString(0xFFFFFFFF));
}

TEST(Errors, WhatIsTheMessageOrElseTheCodeText)
{
	const KTERROR_File_ReadFailed plain;
	EXPECT_STREQ("File_ReadFailed", plain.what());

	// Static storage matters here: the exception hands back the caller's pointer, so the text must
	// live as long as what() may be called.
	static const char message[] = "map.kmp is truncated";
	const KTERROR_Game_World_MapLoadFailed withMessage(message);
	EXPECT_EQ(message, withMessage.what());	// the pointer itself, not a copy
	EXPECT_EQ(0x07040001u, withMessage.getCode());

	// A leaf adds nothing to the base.
	EXPECT_EQ(sizeof(KTERROR), sizeof(KTERROR_File_ReadFailed));
	EXPECT_EQ(sizeof(KTERROR), sizeof(KTERROR_Scripting_LoadFile_EvalErrors));
}

TEST(Errors, ThrownLeavesAreCaughtByTheirGroups)
{
	// Set only inside the handler. If nothing were thrown, the checks there would be skipped
	// silently, and this flag is what fails the test.
	bool caught = false;
	try
	{
		ThrowError(0x05000004);
	}
	catch (const KTERROR_File& e)
	{
		caught = true;
		EXPECT_STREQ("File_ReadFailed", e.what());
		// The handler binds a reference to the group, and the cast shows the object is still the
		// full leaf, chosen from nothing but the number 0x05000004.
		EXPECT_NE(nullptr, dynamic_cast<const KTERROR_File_ReadFailed*>(&e));
	}
	EXPECT_TRUE(caught);

	caught = false;
	try
	{
		throw KTERROR_Scripting_LoadFile_EvalErrors();
	}
	catch (const KTERROR_Scripting& e)
	{
		caught = true;
		// One throw matches two levels: the outer group catches it, and the subgroup is still a
		// base of the object.
		EXPECT_NE(nullptr, dynamic_cast<const KTERROR_Scripting_LoadFile*>(&e));
	}
	EXPECT_TRUE(caught);

	caught = false;
	try
	{
		throw KTERROR_Scripting_DefineType_AlreadyExists("twice");
	}
	catch (const KTERROR_Scripting& e)
	{
		caught = true;
		EXPECT_STREQ("twice", e.what());
		// DefineType and LoadFile are siblings under Scripting, so the cast to the other subgroup
		// yields null.
		EXPECT_EQ(nullptr, dynamic_cast<const KTERROR_Scripting_LoadFile*>(&e));
	}
	EXPECT_TRUE(caught);

	caught = false;
	try
	{
		ThrowError(KTRETURN_Game_World_MapLoadFailed);
	}
	catch (const std::exception& e)
	{
		caught = true;
		// KTERROR also reaches handlers for std::exception, with what() still giving the code
		// text.
		EXPECT_STREQ("Game_World_MapLoadFailed", e.what());
	}
	EXPECT_TRUE(caught);
}

TEST(Errors, UnknownCodesThrowInvalidError)
{
	// An unassigned pattern, zero, a bare group value and the number after the last Zezodoziz
	// code: a known top byte is not enough to make a valid code.
	for (KTRETURN code : { 0x12345678u, 0u, 0x0A000000u, 0x0D000003u })
	{
		bool caught = false;
		try
		{
			ThrowError(code);
		}
		catch (const KTERROR_Error_InvalidError& e)
		{
			caught = true;
			// The code passed in is not kept: the exception carries InvalidError's own number,
			// 0x04000001.
			EXPECT_EQ(KTRETURN_Error_InvalidError, e.getCode());
			EXPECT_STREQ("Error_InvalidError", e.what());
		}
		EXPECT_TRUE(caught) << std::hex << code;
	}
}

TEST(Errors, MaskMembership)
{
	// The top byte is the group, the next byte the subgroup and the low 16 bits the number within
	// it. A mask covers the levels its name fixes: one byte for a group, two for a subgroup, all
	// four for a leaf.
	EXPECT_EQ(0x0A000000u, CODE__KTRETURN_Scripting);
	EXPECT_EQ(0xFF000000u, MASK__KTRETURN_Scripting);
	EXPECT_EQ(0x0A020000u, CODE__KTRETURN_Scripting_LoadFile);
	EXPECT_EQ(0xFFFF0000u, MASK__KTRETURN_Scripting_LoadFile);
	EXPECT_EQ(0x0A010000u, CODE__KTRETURN_Scripting_DefineType);
	EXPECT_EQ(0x08030000u, CODE__KTRETURN_I18n_Script);
	EXPECT_EQ(0x07040000u, CODE__KTRETURN_Game_World);
	EXPECT_EQ(0x06000000u, CODE__KTRETURN_GUI);
	EXPECT_EQ(0x07000000u, CODE__KTRETURN_Game);
	EXPECT_EQ(0xFFFFFFFFu, MASK__KTRETURN_File_OpenFailed);
	EXPECT_EQ(0x05000003u, CODE__KTRETURN_File_OpenFailed);

	EXPECT_TRUE(KTRETURN_IS(0x07040001u, Game));
	EXPECT_TRUE(KTRETURN_IS(0x07040001u, Game_World));
	EXPECT_TRUE(KTRETURN_IS(0x07040001u, Game_World_MapLoadFailed));
	// 0x0B000001 masked with 0xFF000000 gives 0x0B000000, which is not Scripting's 0x0A000000.
	EXPECT_FALSE(KTRETURN_IS(0x0B000001u, Scripting));
	// In the group but directly under it: the subgroup byte is 00 where DefineType needs 01.
	EXPECT_FALSE(KTRETURN_IS(0x0A000001u, Scripting_DefineType));
	EXPECT_TRUE(KTRETURN_IS(0x0A010002u, Scripting_DefineType));
	EXPECT_FALSE(KTRETURN_IS(0x05000004u, File_OpenFailed));
	EXPECT_FALSE(KTRETURN_IS(KTRETURN_OK, File));
}

}	// namespace
