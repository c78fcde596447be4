/*
 * Times named sections of main-thread code and keeps the results in a tree that tables can
 * display. A sample's constructor enters a node below the current one and its destructor leaves
 * it, so the current pointer moves down and up as scopes open and close. Figures gather in
 * per-frame and per-turn accumulators, which Frame and Turn push into ring buffers; the tables
 * read averages of those rings, not the running values. The root stays active throughout, so Frame
 * measures it by hand. Deleting the root frees every node and table below it.
 */
#include "kt/Profile.h"

#include "kt/ThreadUtil.h"
#include "lib/debug.h"
#include "lib/secure_crt.h"
#include "lib/timer.h"

namespace
{

// No process-wide allocation counter exists in this build.
i64 get_memory_alloc_count()
{
	return 0;
}

} // namespace

//-------------------------------------------------
// CProfileNodeTable
//-------------------------------------------------

const std::vector<ProfileColumn> CProfileNodeTable::columnDescription = {
	ProfileColumn("Name", 230),
	ProfileColumn("calls/frame", 80),
	ProfileColumn("msec/frame", 80),
	ProfileColumn("mallocs/frame", 120),
	ProfileColumn("calls/turn", 80),
	ProfileColumn("msec/turn", 80),
	ProfileColumn("mallocs/turn", 80)
};

// The node creates this table and deletes it in its own destructor, so the plain pointer stays
// valid for as long as the table exists.
CProfileNodeTable::CProfileNodeTable(CProfileNode* n) : node(n)
{
}

std::string CProfileNodeTable::GetName()
{
	return node->GetName();
}

std::string CProfileNodeTable::GetTitle()
{
	char buf[512];
	sprintf_s(buf, ARRAY_SIZE(buf), "Profiling Information for: %s (Time in node: %.3f msec/frame)",
		node->GetName(), node->GetFrameTime() * 1000.0);
	return buf;
}

size_t CProfileNodeTable::GetNumberRows()
{
	// The extra row is "unlogged". Two children and one script child make 4 rows: 0 and 1 native,
	// 2 script, 3 unlogged. GetCellText, GetChild and IsHighlightRow rely on this order.
	return node->GetChildren().size() + node->GetScriptChildren().size() + 1;
}

const std::vector<ProfileColumn>& CProfileNodeTable::GetColumns()
{
	return columnDescription;
}

std::string CProfileNodeTable::GetCellText(size_t row, size_t col)
{
	const std::vector<CProfileNode*>& children = node->GetChildren();
	const std::vector<CProfileNode*>& scriptChildren = node->GetScriptChildren();
	const size_t numChildren = children.size();
	const size_t numScriptChildren = scriptChildren.size();
	char buf[256] = "?";

	if (row < numChildren + numScriptChildren)
	{
		const CProfileNode* child = (row < numChildren) ? children[row] : scriptChildren[row - numChildren];

		switch (col)
		{
		default:
		case 0:
			return child->GetName();
		case 1:
			sprintf_s(buf, ARRAY_SIZE(buf), "%.1f", child->GetFrameCalls());
			break;
		case 2:
			sprintf_s(buf, ARRAY_SIZE(buf), "%.3f", child->GetFrameTime() * 1000.0);
			break;
		case 3:
			sprintf_s(buf, ARRAY_SIZE(buf), "%.1f", child->GetFrameMallocs());
			break;
		case 4:
			sprintf_s(buf, ARRAY_SIZE(buf), "%.1f", child->GetTurnCalls());
			break;
		case 5:
			sprintf_s(buf, ARRAY_SIZE(buf), "%.3f", child->GetTurnTime() * 1000.0);
			break;
		case 6:
			sprintf_s(buf, ARRAY_SIZE(buf), "%.1f", child->GetTurnMallocs());
			break;
		}
		return buf;
	}

	if (row > numChildren + numScriptChildren)
		return "!bad row!";

	// The "unlogged" row: what the node spent outside its children.
	double unloggedTime = node->GetFrameTime();
	// A node averaging 10 ms with children at 6 ms and 3 ms leaves 1 ms unlogged. Script children
	// are subtracted too, since their time also lies inside the node's.
	double unloggedMallocs = node->GetFrameMallocs();
	double unloggedTimeTurn = node->GetTurnTime();
	double unloggedMallocsTurn = node->GetTurnMallocs();
	for (const CProfileNode* child : children)
	{
		unloggedTime -= child->GetFrameTime();
		unloggedMallocs -= child->GetFrameMallocs();
		unloggedTimeTurn -= child->GetTurnTime();
		unloggedMallocsTurn -= child->GetTurnMallocs();
	}
	for (const CProfileNode* child : scriptChildren)
	{
		unloggedTime -= child->GetFrameTime();
		unloggedMallocs -= child->GetFrameMallocs();
		unloggedTimeTurn -= child->GetTurnTime();
		unloggedMallocsTurn -= child->GetTurnMallocs();
	}

	// The root never returns, so it has no turn time of its own.
	if (!node->GetParent())
	{
		unloggedTimeTurn = 0.0;
		unloggedMallocsTurn = 0.0;
	}

	switch (col)
	{
	case 0:
		return "unlogged";
	case 1:
	case 4:
		return "";
	case 2:
		sprintf_s(buf, ARRAY_SIZE(buf), "%.3f", unloggedTime * 1000.0);
		break;
	case 3:
		sprintf_s(buf, ARRAY_SIZE(buf), "%.1f", unloggedMallocs);
		break;
	case 5:
		sprintf_s(buf, ARRAY_SIZE(buf), "%.3f", unloggedTimeTurn * 1000.0);
		break;
	case 6:
		sprintf_s(buf, ARRAY_SIZE(buf), "%.1f", unloggedMallocsTurn);
		break;
	default:
		return "?";
	}
	return buf;
}

AbstractProfileTable* CProfileNodeTable::GetChild(size_t row)
{
	const std::vector<CProfileNode*>& children = node->GetChildren();
	const std::vector<CProfileNode*>& scriptChildren = node->GetScriptChildren();

	const CProfileNode* child = nullptr;
	// The subtraction is reached only when row is at least children.size(), so the unsigned value
	// cannot wrap. The unlogged row matches neither test and leaves child null.
	if (row < children.size())
		child = children[row];
	else if (row - children.size() < scriptChildren.size())
		child = scriptChildren[row - children.size()];

	// A childless node's table would hold just the unlogged row. The null keeps the viewer from
	// numbering such a row.
	if (child && child->CanExpand())
		return child->GetDisplayTable();
	return nullptr;
}

bool CProfileNodeTable::IsHighlightRow(size_t row)
{
	const size_t numChildren = node->GetChildren().size();
	return row >= numChildren && row < numChildren + node->GetScriptChildren().size();
}

//-------------------------------------------------
// CProfileNode
//-------------------------------------------------

CProfileNode::CProfileNode(const char* _name, CProfileNode* _parent)
	: name(_name),
	calls_frame_current(0), calls_turn_current(0),
	time_frame_current(0.0), time_turn_current(0.0),
	mallocs_frame_current(0), mallocs_turn_current(0),
	start(0.0), start_mallocs(0), recursion(0),
	parent(_parent)
{
	display_table = new CProfileNodeTable(this);
}

CProfileNode::~CProfileNode()
{
	for (CProfileNode* child : children)
		delete child;
	for (CProfileNode* child : script_children)
		delete child;
	delete display_table;
}

double CProfileNode::GetFrameCalls() const { return average(calls_per_frame); }
double CProfileNode::GetFrameTime() const { return average(time_per_frame); }
double CProfileNode::GetFrameMallocs() const { return average(mallocs_per_frame); }
// The turn rings hold one entry, so this average is the last turn's figure; it is 0 until the
// first Turn.
double CProfileNode::GetTurnCalls() const { return average(calls_per_turn); }
double CProfileNode::GetTurnTime() const { return average(time_per_turn); }
double CProfileNode::GetTurnMallocs() const { return average(mallocs_per_turn); }

AbstractProfileTable* CProfileNode::GetDisplayTable() const
{
	return display_table;
}

// Compares addresses and never reads the text. The const lookups return the null of a miss, while
// the others create and append the child.
template<typename Nodes>
static CProfileNode* FindByName(const Nodes& nodes, const char* name)
{
	for (CProfileNode* node : nodes)
		if (node->GetName() == name)
			return node;
	return nullptr;
}

const CProfileNode* CProfileNode::GetChild(const char* childName) const
{
	return FindByName(children, childName);
}

const CProfileNode* CProfileNode::GetScriptChild(const char* childName) const
{
	return FindByName(script_children, childName);
}

CProfileNode* CProfileNode::GetChild(const char* childName)
{
	CProfileNode* child = FindByName(children, childName);
	if (!child)
	{
		child = new CProfileNode(childName, this);
		children.push_back(child);
	}
	return child;
}

CProfileNode* CProfileNode::GetScriptChild(const char* childName)
{
	CProfileNode* child = FindByName(script_children, childName);
	if (!child)
	{
		child = new CProfileNode(childName, this);
		script_children.push_back(child);
	}
	return child;
}

bool CProfileNode::CanExpand() const
{
	return !children.empty() || !script_children.empty();
}

// recursion, start and start_mallocs are left alone: sections open at this moment, the root among
// them, must still be able to return in balance.
void CProfileNode::Reset()
{
	calls_per_frame.clear();
	calls_per_turn.clear();
	calls_frame_current = 0;
	calls_turn_current = 0;

	time_per_frame.clear();
	time_per_turn.clear();
	time_frame_current = 0.0;
	time_turn_current = 0.0;

	mallocs_per_frame.clear();
	mallocs_per_turn.clear();
	mallocs_frame_current = 0;
	mallocs_turn_current = 0;

	for (CProfileNode* child : children)
		child->Reset();
	for (CProfileNode* child : script_children)
		child->Reset();
}

void CProfileNode::Frame()
{
	// Nodes that were not entered push 0, so idle frames count in the mean: 3 calls in one frame
	// and none in the next 29 give 0.1 calls/frame.
	calls_per_frame.push_back(calls_frame_current);
	time_per_frame.push_back(time_frame_current);
	mallocs_per_frame.push_back(mallocs_frame_current);

	calls_frame_current = 0;
	time_frame_current = 0.0;
	mallocs_frame_current = 0;

	for (CProfileNode* child : children)
		child->Frame();
	for (CProfileNode* child : script_children)
		child->Frame();
}

void CProfileNode::Turn()
{
	// Turn accumulators run on across frames until this call. The time of a section still open
	// goes to the turn in which it returns.
	calls_per_turn.push_back(calls_turn_current);
	time_per_turn.push_back(time_turn_current);
	mallocs_per_turn.push_back(mallocs_turn_current);

	calls_turn_current = 0;
	time_turn_current = 0.0;
	mallocs_turn_current = 0;

	for (CProfileNode* child : children)
		child->Turn();
	for (CProfileNode* child : script_children)
		child->Turn();
}

void CProfileNode::Call()
{
	++calls_frame_current;
	++calls_turn_current;
	// Only the outermost call starts the clock; nested ones just count. Call, Call, Return, Return
	// gives 2 calls and one time span, where timing both levels would count the inner span twice.
	if (recursion++ == 0)
	{
		start = timer_Time();
		start_mallocs = get_memory_alloc_count();
	}
}

bool CProfileNode::Return()
{
	// A Return must match an earlier Call. Inner levels answer false, which keeps Stop on this
	// node.
	if (--recursion != 0)
		return false;

	const double elapsed = timer_Time() - start;
	time_frame_current += elapsed;
	time_turn_current += elapsed;
	const i64 allocations = get_memory_alloc_count() - start_mallocs;
	mallocs_frame_current += allocations;
	mallocs_turn_current += allocations;
	return true;
}

//-------------------------------------------------
// CProfileManager
//-------------------------------------------------

CProfileManager::CProfileManager()
	: root(nullptr), current(nullptr), needs_structural_reset(false)
{
	PerformStructuralReset();
}

CProfileManager::~CProfileManager()
{
	delete root;
}

void CProfileManager::Start(const char* name)
{
	// Just the current node is checked for re-entry, not its ancestors: A, then B, then A again
	// makes a second A node below B.
	if (name != current->GetName())
		current = current->GetChild(name);
	current->Call();
}

void CProfileManager::StartScript(const char* name)
{
	if (name != current->GetName())
		current = current->GetScriptChild(name);
	current->Call();
}

void CProfileManager::Stop()
{
	// The root is called once and never returns; a Stop without a matching
	// Start must not leave the profiler without a current node.
	if (current == root)
	{
		debug_warn(L"CProfileManager::Stop without a matching Start");
		return;
	}

	if (current->Return())
		current = current->GetParent();
}

void CProfileManager::Reset()
{
	root->Reset();
}

void CProfileManager::Frame()
{
	// The root never returns, so its frame time is added here, before root->Frame() rolls it over.
	// Its turn accumulators get nothing, which leaves its turn time at 0.
	root->time_frame_current += timer_Time() - root->start;
	root->mallocs_frame_current += get_memory_alloc_count() - root->start_mallocs;

	root->Frame();

	// The old tree is deleted here, so node and table pointers taken before this call may no
	// longer be valid.
	if (needs_structural_reset)
	{
		PerformStructuralReset();
		needs_structural_reset = false;
	}

	root->start = timer_Time();
	root->start_mallocs = get_memory_alloc_count();
}

void CProfileManager::Turn()
{
	root->Turn();
}

void CProfileManager::StructuralReset()
{
	// Deleting nodes at once would pull the current node from under open sections, so the work
	// waits for Frame.
	needs_structural_reset = true;
}

void CProfileManager::PerformStructuralReset()
{
	delete root;
	root = new CProfileNode("root", nullptr);
	// This Call is never matched, as Stop refuses the root, so the root's recursion stays at 1.
	root->Call();
	current = root;

	if (IProfileTableViewer* viewer = GetProfileTableViewer())
		viewer->AddRootTable(root->GetDisplayTable(), true);
}

//-------------------------------------------------
// CProfileSample
//-------------------------------------------------

CProfileSample::CProfileSample(const char* name)
{
	if (!CProfileManager::IsInitialised())
		return;

	// The tree is not guarded: a sample from another thread would corrupt it,
	// so it is reported and left out.
	ENSURE(ThreadUtil::IsMainThread());
	if (!ThreadUtil::IsMainThread())
		return;

	g_Profiler.Start(name);
}

CProfileSample::~CProfileSample()
{
	// The constructor's tests are repeated so that a sample it left out on another thread does not
	// pop the main thread's current node.
	if (CProfileManager::IsInitialised() && ThreadUtil::IsMainThread())
		g_Profiler.Stop();
}
