/*
 * The engine's hierarchical profiler.
 *
 * Code marks a section with a scope object carrying a static name:
 *
 *   PROFILE("render");
 *
 * The nesting of sections builds a tree of nodes; each node accumulates its
 * calls, time and allocations per rendered frame (averaged over the last 30
 * frames) and per simulation turn (the last turn). Nodes are identified by
 * the name's pointer, never by its text: two different static strings with
 * the same text are two nodes, and a section that re-enters the node it is in
 * counts as recursion of that node. Script samples are kept apart from native
 * ones, as script children.
 *
 * Main thread only: a sample taken on another thread is a failed check and
 * is not recorded. Samples taken while no profiler exists do nothing.
 * Samples nest strictly within one frame; Frame() is called with only the
 * root active.
 *
 * This build has no process-wide allocation counter, so every allocation
 * figure is 0.
 */

#ifndef INCLUDED_KT_PROFILE
#define INCLUDED_KT_PROFILE

#include <cstddef>
#include <vector>

#include "kt/AbstractProfileTable.h"
#include "kt/Singleton.h"
#include "lib/types.h"

// Fixed-capacity ring of the last N values.
template<typename T, size_t N>
class RingBuf
{
public:
	RingBuf() : size_(0), head(0), tail(N - 1) {}

	// Appends a value; when full the oldest is dropped.
	void push_back(const T& item)
	{
		if (size_ < N)
			++size_;
		else
			head = (head + 1) % N;
		tail = (tail + 1) % N;
		data[tail] = item;
	}

	void clear()
	{
		size_ = 0;
		head = 0;
		tail = N - 1;
	}

	size_t size() const { return size_; }

	// The i-th oldest valid value.
	const T& operator[](size_t i) const { return data[(head + i) % N]; }

private:
	size_t size_;
	size_t head;	// oldest
	size_t tail;	// newest
	T data[N];
};

// The mean of the valid entries; 0 when there are none.
template<typename T, size_t N>
double average(const RingBuf<T, N>& buf)
{
	if (buf.size() == 0)
		return 0.0;
	double sum = 0.0;
	for (size_t i = 0; i < buf.size(); ++i)
		sum += (double)buf[i];
	return sum / (double)buf.size();
}

class CProfileNodeTable;

class CProfileNode
{
	NONCOPYABLE(CProfileNode);
	friend class CProfileManager;
public:
	typedef std::vector<CProfileNode*>::iterator profile_iterator;
	typedef std::vector<CProfileNode*>::const_iterator const_profile_iterator;

	CProfileNode(const char* name, CProfileNode* parent);
	~CProfileNode();

	const char* GetName() const { return name; }

	// Averages over the last 30 frames (those recorded so far).
	double GetFrameCalls() const;
	double GetFrameTime() const;	// seconds
	double GetFrameMallocs() const;

	// The last turn.
	double GetTurnCalls() const;
	double GetTurnTime() const;	// seconds
	double GetTurnMallocs() const;

	// The child of that name pointer, or null.
	const CProfileNode* GetChild(const char* name) const;
	const CProfileNode* GetScriptChild(const char* name) const;
	// The same, creating (and appending) the child when it is missing.
	CProfileNode* GetChild(const char* name);
	CProfileNode* GetScriptChild(const char* name);

	// Whether there are any children or script children.
	bool CanExpand() const;

	CProfileNode* GetParent() const { return parent; }
	const std::vector<CProfileNode*>& GetChildren() const { return children; }
	const std::vector<CProfileNode*>& GetScriptChildren() const { return script_children; }

	// Active calls of this node that have not returned (1 per nesting level).
	int GetRecursionDepth() const { return recursion; }

	// This node's statistics table (owned by the node).
	AbstractProfileTable* GetDisplayTable() const;

	// Empties every history and accumulator of this subtree.
	void Reset();
	// Roll the current frame's (turn's) figures of this subtree into their
	// histories and zero them.
	void Frame();
	void Turn();

	// Entering and leaving the node; Return says whether the outermost call
	// returned.
	void Call();
	bool Return();

private:
	const char* name;

	int calls_frame_current;
	int calls_turn_current;
	RingBuf<int, 30> calls_per_frame;
	RingBuf<int, 1> calls_per_turn;

	double time_frame_current;
	double time_turn_current;
	RingBuf<double, 30> time_per_frame;
	RingBuf<double, 1> time_per_turn;

	i64 mallocs_frame_current;
	i64 mallocs_turn_current;
	RingBuf<i64, 30> mallocs_per_frame;
	RingBuf<i64, 1> mallocs_per_turn;

	double start;
	i64 start_mallocs;
	int recursion;

	CProfileNode* parent;
	std::vector<CProfileNode*> children;
	std::vector<CProfileNode*> script_children;

	CProfileNodeTable* display_table;
};

// The statistics table of one node: one row per child, then per script child
// (highlighted), then an "unlogged" row with what the node spent outside its
// children. Columns: "Name", "calls/frame", "msec/frame", "mallocs/frame",
// "calls/turn", "msec/turn", "mallocs/turn".
class CProfileNodeTable : public AbstractProfileTable
{
public:
	explicit CProfileNodeTable(CProfileNode* n);

	std::string GetName() override;
	std::string GetTitle() override;
	size_t GetNumberRows() override;
	const std::vector<ProfileColumn>& GetColumns() override;
	std::string GetCellText(size_t row, size_t col) override;
	AbstractProfileTable* GetChild(size_t row) override;
	bool IsHighlightRow(size_t row) override;

	static const std::vector<ProfileColumn> columnDescription;

private:
	CProfileNode* node;
};

class CProfileManager : public Singleton<CProfileManager>
{
public:
	// Builds the root node at once and gives its table to the viewer.
	CProfileManager();
	~CProfileManager();

	// Enters the child of that name pointer of the current node (created on
	// first use), or re-enters the current node when it has that name.
	void Start(const char* name);
	// The same among the script children.
	void StartScript(const char* name);
	// Leaves the current node (its parent becomes current once its outermost
	// call returned). A Stop with only the root active is a failed check and
	// does nothing.
	void Stop();

	// Once per rendered frame: the root's time becomes the whole frame's,
	// every node's frame figures roll into their histories, and a requested
	// structural reset happens.
	void Frame();

	// Once per simulation turn: every node's turn figures roll over.
	void Turn();

	// Empties every history and accumulator, keeping the tree's shape.
	void Reset();

	// Asks for the tree to be rebuilt (from an empty "root") at the next Frame.
	void StructuralReset();

	const CProfileNode* GetCurrent() const { return current; }
	const CProfileNode* GetRoot() const { return root; }

private:
	void PerformStructuralReset();

	CProfileNode* root;
	CProfileNode* current;
	bool needs_structural_reset;
};

#define g_Profiler CProfileManager::GetSingleton()

// A profiled section for the lifetime of the object; name must be a static
// string.
class CProfileSample
{
public:
	explicit CProfileSample(const char* name);
	~CProfileSample();

	CProfileSample(const CProfileSample&) = delete;
	CProfileSample& operator=(const CProfileSample&) = delete;
};

#define PROFILE_CONCAT2(a, b) a##b
#define PROFILE_CONCAT(a, b) PROFILE_CONCAT2(a, b)
#define PROFILE(name) CProfileSample PROFILE_CONCAT(profileSample_, __LINE__)(name)

#endif // INCLUDED_KT_PROFILE
