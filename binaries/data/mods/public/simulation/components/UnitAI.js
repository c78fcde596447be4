// What a unit does with its orders: it stands idle, walks to a point, or
// fights a target (closing in and striking every RepeatTime seconds). An idle
// or walking-done unit that sees an enemy within its AutoEngage range goes
// for the nearest one, so armies that meet fight without further orders.
//
// Determinism: every decision reads only the state (ranges come nearest
// first with ties by ascending id) and runs in the turn's Update, which the
// manager delivers in ascending entity order.
function UnitAI() {}

// The system's timer and range manager, asked for by every fighting or
// watching unit every turn, are looked up once per component: the state's
// reset makes them with every component and they last until the next one,
// so the answer never changes. The unit's own components are asked for each
// time, since one added to the entity later must be found at once, as a
// machine that loaded the game finds it. Kept beside the component, not in
// it: no part of its saved state.
var g_UnitAISystemComponents = new WeakMap();

UnitAI.prototype.SystemComponents = function()
{
	var system = g_UnitAISystemComponents.get(this);
	if (!system)
	{
		system = {
			"timer": Engine.QueryInterface(SYSTEM_ENTITY, IID_Timer),
			"rangeManager": Engine.QueryInterface(SYSTEM_ENTITY, IID_RangeManager)
		};
		g_UnitAISystemComponents.set(this, system);
	}
	return system;
};

UnitAI.prototype.Schema =
	"<element name='AutoEngage'><data type='decimal'/></element>";

UnitAI.prototype.Init = function()
{
	this.state = "idle";
	this.target = 0;
	// Seconds until the next blow may fall.
	this.cooldown = 0;
	// Whether the unit is moving on its own account toward the target.
	this.chasing = false;
	this.turnsSinceChase = 0;
};

UnitAI.prototype.GetState = function() { return this.state; };
UnitAI.prototype.GetTarget = function() { return this.target; };
UnitAI.prototype.IsIdle = function() { return this.state == "idle"; };

UnitAI.prototype.Walk = function(x, z)
{
	var cmpMotion = Engine.QueryInterface(this.entity, IID_UnitMotion);
	if (!cmpMotion || !cmpMotion.MoveToPointRange(x, z, 0, 0))
	{
		this.Stop();
		return;
	}
	this.state = "walking";
	this.target = 0;
	this.chasing = false;
};

// False (and nothing changes) when the target cannot be attacked.
UnitAI.prototype.Attack = function(target)
{
	var cmpAttack = Engine.QueryInterface(this.entity, IID_Attack);
	if (!cmpAttack || !cmpAttack.CanAttack(target))
		return false;
	this.state = "attacking";
	this.target = target;
	this.chasing = false;
	this.turnsSinceChase = 0;
	return true;
};

UnitAI.prototype.Stop = function()
{
	var cmpMotion = Engine.QueryInterface(this.entity, IID_UnitMotion);
	if (cmpMotion && this.state != "idle")
		cmpMotion.StopMoving();
	this.state = "idle";
	this.target = 0;
	this.chasing = false;
};

UnitAI.prototype.OnMotionChanged = function(msg)
{
	if (msg.starting)
		return;
	if (this.state == "walking")
		this.state = "idle";
	this.chasing = false;
};

UnitAI.prototype.OnUpdate = function(msg)
{
	if (this.cooldown > 0)
		this.cooldown = Math.max(0, this.cooldown - msg.turnLength);
	if (this.state == "attacking")
		this.Fight();
	if (this.state == "idle")
		this.LookForEnemy();
};

UnitAI.prototype.REAIM_TURNS = 20;

UnitAI.prototype.Fight = function()
{
	var cmpAttack = Engine.QueryInterface(this.entity, IID_Attack);
	var cmpMotion = Engine.QueryInterface(this.entity, IID_UnitMotion);
	if (!cmpAttack || !cmpMotion || !cmpAttack.CanAttack(this.target))
	{
		this.Stop();
		return;
	}
	var range = cmpAttack.GetMaxRange();
	if (cmpMotion.IsInTargetRange(this.target, 0, range))
	{
		if (this.chasing)
		{
			cmpMotion.StopMoving();
			this.chasing = false;
		}
		if (this.cooldown > 0)
			return;
		var cmpPosition = Engine.QueryInterface(this.target, IID_Position);
		if (cmpPosition && cmpPosition.IsInWorld())
		{
			var pos = cmpPosition.GetPosition2D();
			cmpMotion.FaceTowardsPoint(pos.x, pos.y);
		}
		this.cooldown = cmpAttack.GetRepeatTime();
		if (cmpAttack.PerformAttack(this.target))
			this.Stop();
		return;
	}
	// A moving target leaves the point the unit set out for: aim again now
	// and then (REAIM_TURNS), not every turn, or a long path search that
	// takes its turns would be restarted before it ever answers.
	if (!this.chasing || ++this.turnsSinceChase >= this.REAIM_TURNS)
	{
		this.chasing = cmpMotion.MoveToTargetRange(this.target, 0, range);
		this.turnsSinceChase = 0;
		if (!this.chasing)
			this.Stop();
	}
};

// Idle units look around on every LOOK_INTERVAL-th turn only, spread over
// the turns by entity id: a crowd standing idle would otherwise make one
// range query per unit and turn.
UnitAI.prototype.LOOK_INTERVAL = 4;

UnitAI.prototype.LookForEnemy = function()
{
	var system = this.SystemComponents();
	var cmpTimer = system.timer;
	if (cmpTimer && (cmpTimer.GetTurns() + this.entity) % this.LOOK_INTERVAL)
		return;
	var cmpOwnership = Engine.QueryInterface(this.entity, IID_Ownership);
	var cmpRangeManager = system.rangeManager;
	if (!cmpOwnership || !cmpRangeManager)
		return;
	var enemies = EnemiesOf(cmpOwnership.GetOwner());
	if (!enemies.length)
		return;
	var seen = cmpRangeManager.ExecuteQuery(this.entity, 0, +this.template.AutoEngage, enemies, IID_Health);
	for (var ent of seen)
		if (this.Attack(ent))
			return;
};

Engine.RegisterComponentType(IID_UnitAI, "UnitAI", UnitAI);
