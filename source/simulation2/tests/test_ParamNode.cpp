/*
 * Exercises a tree of CParamNode built from XML: how successive documents merge, how values are
 * read and copied, how the tree is written back as text, and how it turns into script values. Most
 * tests load one or more documents into a node with LoadXMLString and compare the result with
 * literal text or values. Loading again into the same node adds a layer to what it already holds.
 * The script tests also create a TestScript and open a Request on it, because conversions need a
 * context and rooted values. Their main concern is the cached conversion: when it is shared, when
 * it is dropped, and which context it belongs to.
 */
#include "simulation2/tests/SimTestSetup.h"

#include "simulation2/scripting/EngineScriptConversions.h"

namespace
{
	// The tree made by applying each document in turn, as XML text.
	std::string Layered(const std::vector<const char*>& layers)
	{
		// One node carries through the whole list, so the order of the layers matters. A layer
		// that fails to load is reported with its text, and the later ones are still applied.
		CParamNode node;
		for (const char* layer : layers)
			EXPECT_EQ(KTRETURN_OK, CParamNode::LoadXMLString(node, layer)) << layer;
		return utf8_from_wstring(node.ToXML());
	}

	class ParamNodeTest : public testing::Test
	{
	protected:
		// The test framework calls this pair around each test. Nodes and script contexts that are
		// locals of a test body are destroyed before TearDown runs.
		void SetUp() override { CZezodoziz::Startup(); }
		void TearDown() override { CZezodoziz::Terminate(); }
	};

	// A script context of its own, for the conversions.
	struct TestScript
	{
		TestScript() : runtime(ScriptInterface::CreateRuntime()), si("Engine", "Test", runtime) {}

		// obj.name as JSON text.
		std::string PropertyJson(JS::HandleValue obj, const char* name)
		{
			ScriptInterface::Request rq(si);
			JS::RootedValue v(rq.cx);
			EXPECT_TRUE(si.GetProperty(obj, name, &v));
			// JSON has no form for undefined, so the bare word stands for it. A string property
			// holding that word would come back with quotes, so the two stay distinct.
			return v.isUndefined() ? "undefined" : si.StringifyJSON(v);
		}

		// Must stay declared before si: members are initialised in declaration order and si is
		// built from runtime. Destruction runs in reverse, so si goes first.
		std::shared_ptr<ScriptRuntime> runtime;
		ScriptInterface si;
	};
}

TEST_F(ParamNodeTest, LayeringRules)
{
	struct Case
	{
		const char* what;
		std::vector<const char*> layers;
		const char* expected;
	};
	// The replace row, traced: the second layer drops x and y, adds p, removes it by -p, adds q,
	// and -x finds nothing, leaving q. In the inherited-only row, a is already there and is
	// skipped, while both copies of b are new to the parent and both stay. The replace and disable
	// attributes steer the merge and do not appear in the output, whereas datatype is kept even
	// when a later layer omits it.
	const Case cases[] = {
		{ "the root becomes the one child", { "<Entity/>" }, "<Entity></Entity>" },
		{ "a child layer merges into the parent's node",
			{ "<E><A>1</A><B>2</B></E>", "<E><B>3</B><C>4</C></E>" }, "<E><A>1</A><B>3</B><C>4</C></E>" },
		{ "tokens: minus removes, others are appended",
			{ "<C datatype='tokens'>Unit Infantry</C>", "<C datatype='tokens'>-Infantry Cavalry</C>" },
			"<C datatype=\"tokens\">Unit Cavalry</C>" },
		{ "tokens: replace starts from nothing, its minus removes only its own",
			{ "<C datatype='tokens'>x y</C>", "<C replace='' datatype='tokens'>p -p q -x</C>" },
			"<C datatype=\"tokens\">q</C>" },
		{ "tokens: removing an absent token changes nothing",
			{ "<C datatype='tokens'>a b</C>", "<C datatype='tokens'>-c</C>" }, "<C datatype=\"tokens\">a b</C>" },
		{ "tokens: runs of white space are one separator",
			{ "<C datatype='tokens'>   a \t  b   </C>" }, "<C datatype=\"tokens\">a b</C>" },
		{ "tokens: a new token is checked against the inherited ones only",
			{ "<C datatype='tokens'>a</C>", "<C datatype='tokens'>a b b</C>" }, "<C datatype=\"tokens\">a b b</C>" },
		{ "tokens: without the attribute the text replaces",
			{ "<C datatype='tokens'>a</C>", "<C>-a b</C>" }, "<C datatype=\"tokens\">-a b</C>" },
		{ "replace drops the inherited subtree",
			{ "<H><A>1</A><B>2</B></H>", "<H replace=''><C>3</C></H>" }, "<H><C>3</C></H>" },
		{ "disable removes the subtree",
			{ "<E><A>1<X>2</X></A><B/></E>", "<E><A disable=''/></E>" }, "<E><B></B></E>" },
		{ "disable wins after replace", { "<E><A>1</A></E>", "<E><A replace='' disable=''><Z/></A></E>" }, "<E></E>" },
		{ "disabling a missing node does nothing", { "<E><A disable=''/></E>" }, "<E></E>" },
		{ "an empty text overwrites", { "<A>5</A>", "<A/>" }, "<A></A>" },
		{ "attributes are children named with @",
			{ "<A x='1'>t</A>", "<A y='2'/>" }, "<A x=\"1\" y=\"2\"></A>" },
	};
	for (const Case& c : cases)
		EXPECT_EQ(c.expected, Layered(c.layers)) << c.what;
}

TEST_F(ParamNodeTest, ReadersAndLookups)
{
	CParamNode node;
	ASSERT_EQ(KTRETURN_OK, CParamNode::LoadXMLString(node,
		"<E a='attr'><I>  -42abc</I><N>x1</N><F>1.5</F><T>true</T><U>True</U><W>caf\xC3\xA9</W></E>"));
	const CParamNode& e = node.GetChild("E");
	EXPECT_TRUE(e.IsOk());
	// Leading blanks are skipped and reading stops at the first character that is not a digit;
	// text with no leading number, such as x1, gives 0.
	EXPECT_EQ(-42, e.GetChild("I").ToInt());
	EXPECT_EQ(0, e.GetChild("N").ToInt());
	// Fixed-point values carry 16 fractional bits: 1.5 * 65536 = 98304.
	EXPECT_EQ(98304, e.GetChild("F").ToFixed().GetInternalValue());
	EXPECT_TRUE(e.GetChild("T").ToBool());
	// The match is case-sensitive, so True reads as false.
	EXPECT_FALSE(e.GetChild("U").ToBool());
	EXPECT_EQ(L"caf\u00E9", e.GetChild("W").ToString());
	EXPECT_EQ("caf\xC3\xA9", e.GetChild("W").ToUTF8());
	EXPECT_EQ(L"attr", e.GetChild("@a").ToString());

	// Missing children chain to the invalid node, which reads as empty.
	const CParamNode& missing = e.GetChild("Nope").GetChild("Deeper");
	EXPECT_FALSE(missing.IsOk());
	EXPECT_EQ(L"", missing.ToString());
	EXPECT_EQ(0, missing.ToInt());
	EXPECT_EQ(0, missing.ToFixed().GetInternalValue());
	EXPECT_FALSE(missing.ToBool());

	// Children come in byte order: upper case before lower case.
	CParamNode order;
	ASSERT_EQ(KTRETURN_OK, CParamNode::LoadXMLString(order, "<E><b/><C/><a/><B/></E>"));
	std::string names;
	for (const auto& child : order.GetChild("E").GetChildren())
		names += child.first;
	EXPECT_EQ("BCab", names);

	TestLogger logger;
	CParamNode bad;
	EXPECT_NE(KTRETURN_OK, CParamNode::LoadXMLString(bad, "<E><unclosed></E>"));
	// A failed load leaves no partial tree behind.
	EXPECT_TRUE(bad.GetChildren().empty());
}

TEST_F(ParamNodeTest, CopyFilteredChildren)
{
	CParamNode src, dst;
	ASSERT_EQ(KTRETURN_OK, CParamNode::LoadXMLString(src, "<E><A>1</A><B>2</B><C>3</C></E>"));
	ASSERT_EQ(KTRETURN_OK, CParamNode::LoadXMLString(dst, "<E><A>0</A><D>4</D></E>"));
	// A is overwritten (0 becomes 1), C is added, B is not on the list and stays out, and D, which
	// only the destination has, survives.
	dst.CopyFilteredChildrenOfChild(src, "E", { "A", "C" });
	EXPECT_EQ(L"<E><A>1</A><C>3</C><D>4</D></E>", dst.ToXML());

	// Nothing happens when either side lacks the child.
	CParamNode empty;
	// The destination has no E here, and the call does not create one.
	empty.CopyFilteredChildrenOfChild(src, "E", { "A" });
	EXPECT_TRUE(empty.GetChildren().empty());
}

TEST_F(ParamNodeTest, ToXMLEscapesTextAndAttributes)
{
	CParamNode node;
	// The line break is written as a character reference because an XML parser turns a literal one
	// inside an attribute into a space. ToXML has to write the reference again for the same
	// reason.
	ASSERT_EQ(KTRETURN_OK, CParamNode::LoadXMLString(node, "<A b='x&lt;y&#10;\"q\"'>1</A>"));
	EXPECT_EQ(L"<A b=\"x&lt;y&#10;&quot;q&quot;\">1</A>", node.ToXML());

	// Text is escaped too: the output must stay well-formed and read back the
	// same.
	CParamNode text;
	ASSERT_EQ(KTRETURN_OK, CParamNode::LoadXMLString(text, "<R><T>a &lt; b &amp;&amp; c &gt; d</T></R>"));
	const std::wstring xml = text.ToXML();
	EXPECT_EQ(L"<R><T>a &lt; b &amp;&amp; c &gt; d</T></R>", xml);
	CParamNode again;
	ASSERT_EQ(KTRETURN_OK, CParamNode::LoadXMLString(again, utf8_from_wstring(xml).c_str()));
	EXPECT_EQ(L"a < b && c > d", again.GetChild("R").GetChild("T").ToString());

	// U+0001 and U+FFFE are not legal XML 1.0 characters, and 0x1F600 lies above the 16-bit range;
	// each becomes one U+FFFD. The explicit std::wstring makes each + append a character instead
	// of moving a pointer.
	EXPECT_EQ(L"&#9;&#13;&amp;&gt;\uFFFD\uFFFD\uFFFD\u00E9", CParamNode::EscapeXMLString(std::wstring(L"\t\r&>") +
		(wchar_t)0x1 + (wchar_t)0xFFFE + (wchar_t)0x1F600 + L"\u00E9"));
}

TEST_F(ParamNodeTest, ScriptForm)
{
	TestScript script;
	ScriptInterface::Request rq(script.si);
	CParamNode node;
	ASSERT_EQ(KTRETURN_OK, CParamNode::LoadXMLString(node, "<E x='1'>t<A>2</A><B/><C><D>3</D></C></E>"));
	const CParamNode& e = node.GetChild("E");

	JS::RootedValue v(rq.cx);
	e.GetChild("B").ToJSVal(rq.cx, false, &v);
	EXPECT_TRUE(v.isUndefined()) << "a leaf without text";

	e.ToJSVal(rq.cx, false, &v);
	// Attributes keep their @ prefix, leaves become strings even when they look like numbers, and
	// a node with both children and text puts the text under _string. B is left out because it
	// converts to undefined.
	EXPECT_EQ("{\"@x\":\"1\",\"A\":\"2\",\"C\":{\"D\":\"3\"},\"_string\":\"t\"}", script.si.StringifyJSON(v));
	EXPECT_EQ("undefined", script.PropertyJson(v, "B"));

	// Cached: one object per node, until a layer changes the node.
	JS::RootedValue first(rq.cx), second(rq.cx), uncached(rq.cx);
	// Identity is compared by object address. First stays rooted to the end of the test, so a
	// later object cannot reuse its address and pass for it.
	e.ToJSVal(rq.cx, true, &first);
	e.ToJSVal(rq.cx, true, &second);
	e.ToJSVal(rq.cx, false, &uncached);
	EXPECT_TRUE(first.isObject() && second.isObject() && &first.toObject() == &second.toObject());
	EXPECT_NE(&first.toObject(), &uncached.toObject());

	// A leaf's own cache goes when a layer changes its text.
	const CParamNode& a = node.GetChild("E").GetChild("A");
	a.ToJSVal(rq.cx, true, &v);
	// The layer changes A in place, so the reference a still names the live node and must now
	// convert to 5 instead of the cached 2.
	ASSERT_EQ(KTRETURN_OK, CParamNode::LoadXMLString(node, "<E><A>5</A></E>"));
	a.ToJSVal(rq.cx, true, &v);
	EXPECT_EQ("\"5\"", script.si.StringifyJSON(v));
	// A change in a child must also drop the cached object of its parent, which embeds the child's
	// old value.
	node.GetChild("E").ToJSVal(rq.cx, true, &second);
	EXPECT_NE(&first.toObject(), &second.toObject());
	EXPECT_EQ("\"5\"", script.PropertyJson(second, "A"));
}

TEST_F(ParamNodeTest, TemplateConversionIsFrozenAndShared)
{
	TestScript script;
	ScriptInterface::Request rq(script.si);
	CParamNode node;
	ASSERT_EQ(KTRETURN_OK, CParamNode::LoadXMLString(node, "<E><A><B>1</B></A></E>"));

	JS::RootedValue first(rq.cx), second(rq.cx);
	ScriptInterface::ToJSVal(rq.cx, &first, node.GetChild("E"));
	// The reference and pointer overloads must hand out the same object.
	ScriptInterface::ToJSVal(rq.cx, &second, &node.GetChild("E"));
	ASSERT_TRUE(first.isObject());
	EXPECT_EQ(&first.toObject(), &second.toObject());
	ASSERT_TRUE(script.si.SetGlobal("tmpl", first));
	// Strict mode is needed: without it, a write to a frozen property is silently ignored and
	// nothing is thrown. Writing to A.B, one level down, shows that the freeze reaches nested
	// objects. The result replaces the object held in first, which by now is reachable as the
	// global tmpl.
	EXPECT_TRUE(script.si.Eval("'use strict'; try { tmpl.A.B = 2; false; } catch (e) { e instanceof TypeError; }", first));
	EXPECT_TRUE(first.isBoolean() && first.toBoolean()) << "deeply frozen";

	const CParamNode* none = nullptr;
	ScriptInterface::ToJSVal(rq.cx, &first, none);
	EXPECT_TRUE(first.isUndefined());
}

TEST_F(ParamNodeTest, CacheNeverCrossesScriptContexts)
{
	CParamNode node;
	ASSERT_EQ(KTRETURN_OK, CParamNode::LoadXMLString(node, "<E><A>1</A></E>"));
	const CParamNode& e = node.GetChild("E");
	const CParamNode& nothing = node.GetChild("Missing");

	// Two simulations' contexts (separate runtimes, separate compartments)
	// converting one shared node each get an object of their own.
	TestScript one, two;
	// Returning to the first context after the second has used the node catches a cache that would
	// hand over the object of whichever context converted last.
	for (TestScript* script : { &one, &two, &one })
	{
		ScriptInterface::Request rq(script->si);
		JS::RootedValue v(rq.cx);
		e.ToJSVal(rq.cx, true, &v);
		ASSERT_TRUE(v.isObject());
		EXPECT_EQ(JS::GetCompartment(rq.GetGlobal()), JS::GetCompartment(&v.toObject()));
		EXPECT_EQ("\"1\"", script->PropertyJson(v, "A"));

		// A leaf's cached string serves every context.
		e.GetChild("A").ToJSVal(rq.cx, true, &v);
		ASSERT_TRUE(v.isString());
		EXPECT_EQ("\"1\"", script->si.StringifyJSON(v));

		// The shared invalid node converts to undefined and keeps nothing.
		nothing.ToJSVal(rq.cx, true, &v);
		EXPECT_TRUE(v.isUndefined());
	}
}
