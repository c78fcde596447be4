// An opponent for the skirmish. For its first GATHER_TURNS turns it gathers
// its soldiers a little way from its base toward the enemy, each on its own
// place of a block (a crowd sent to one point never arrives); from then on it
// sends each soldier that is not fighting against the nearest enemy unit (or,
// when none is left, the nearest enemy building).
//
// Every decision is made from the turn's state alone, never from what the
// bot remembers, so a game loaded from a save (which starts new bots) goes
// on exactly as the uninterrupted one.
function SkirmishBot(settings)
{
	this.player = settings.player;
}

SkirmishBot.prototype.GATHER_TURNS = 40;
// Orders go out on every ORDER_INTERVAL-th turn only: units need time to act
// on them, and fewer commands make smaller replays. Each player has a turn of
// its own within the interval (players 1 to 10 all different ones), so that
// the armies' orders, and the paths they ask for, do not all fall in one turn.
SkirmishBot.prototype.ORDER_INTERVAL = 10;
SkirmishBot.prototype.OrderPhase = function()
{
	return (1 + 3 * (this.player - 1)) % this.ORDER_INTERVAL;
};
// How far from the base toward the enemy the soldiers gather, as a share of
// the distance, and the block they stand in: ranks of BLOCK_WIDTH soldiers,
// SPACING metres apart.
SkirmishBot.prototype.GATHER_SHARE = 0.3;
SkirmishBot.prototype.BLOCK_WIDTH = 10;
SkirmishBot.prototype.SPACING = 3;

SkirmishBot.prototype.HandleMessage = function(state)
{
	if (!state.units || !state.units.count || state.turn % this.ORDER_INTERVAL != this.OrderPhase())
		return;
	var mine = [], soldiers = [], enemies = [];
	var units = state.units;
	for (var i = 0; i < units.count; ++i)
	{
		var owner = units.owner[i];
		if (owner == this.player)
		{
			var unit = Unit(units, i);
			mine.push(unit);
			// Villagers are units too, but they take no orders.
			if (unit.isUnit && unit.order)
				soldiers.push(unit);
		}
		else if (owner > 0)
			enemies.push(Unit(units, i));
	}
	if (!soldiers.length || !enemies.length)
		return;

	if (state.turn < this.GATHER_TURNS)
	{
		var base = Centre(mine.filter(u => u.classes.indexOf("Structure") != -1));
		if (!base)
			base = Centre(soldiers);
		var foe = Centre(enemies);
		var x = base.x + (foe.x - base.x) * this.GATHER_SHARE;
		var z = base.z + (foe.z - base.z) * this.GATHER_SHARE;
		var ranks = Math.ceil(soldiers.length / this.BLOCK_WIDTH);
		for (var i = 0; i < soldiers.length; ++i)
		{
			var place = {
				"x": x + (i % this.BLOCK_WIDTH - (this.BLOCK_WIDTH - 1) / 2) * this.SPACING,
				"z": z + (Math.floor(i / this.BLOCK_WIDTH) - (ranks - 1) / 2) * this.SPACING
			};
			if (soldiers[i].order == "idle" && Distance(soldiers[i], place) > 2)
				Engine.PostCommand({ "type": "walk", "entities": [soldiers[i].id], "x": place.x, "z": place.z });
		}
		return;
	}

	var waiting = soldiers.filter(u => u.order != "attacking");
	if (!waiting.length)
		return;
	var targets = enemies.filter(u => u.isUnit);
	if (!targets.length)
		targets = enemies;
	var nearest = new NearestTargets(targets);
	for (var soldier of waiting)
	{
		var best = nearest.Find(soldier);
		Engine.PostCommand({ "type": "attack", "entities": [soldier.id], "target": best.id });
	}
};

// The nearest of the targets to a unit: the first in the list among those
// at the least distance, null when no distance is a number below Infinity.
// The targets with a position are kept in a tree that splits them by x and z
// in turn (the median of each range at its middle, the lesser ones before
// it, the greater after), and a search leaves out the side of a split that
// lies further away than the best distance found yet: a distance is never
// less than its x or z part alone (positions are multiples of 1/65536, whose
// differences and squares are exact), so nothing there can be nearer or as
// near.
function NearestTargets(targets)
{
	this.targets = targets;
	var order = [];
	for (var i = 0; i < targets.length; ++i)
		if (isFinite(targets[i].x) && isFinite(targets[i].z))
			order.push(i);
	this.order = order;
	this.xs = order.map(i => targets[i].x);
	this.zs = order.map(i => targets[i].z);
	this.Split(0, order.length, 0);
}

// Arranges [lo, hi) around its middle along x (axis 0) or z (axis 1), then
// each half along the other axis.
NearestTargets.prototype.Split = function(lo, hi, axis)
{
	if (hi - lo < 2)
		return;
	var mid = (lo + hi) >> 1;
	var keys = axis ? this.zs : this.xs;
	// Selects the median in place, the middle element as pivot.
	var a = lo, b = hi - 1;
	while (a < b)
	{
		var pivot = keys[(a + b) >> 1];
		var i = a, j = b;
		while (i <= j)
		{
			while (keys[i] < pivot)
				++i;
			while (keys[j] > pivot)
				--j;
			if (i <= j)
			{
				this.Swap(i, j);
				++i;
				--j;
			}
		}
		if (mid <= j)
			b = j;
		else if (mid >= i)
			a = i;
		else
			break;
	}
	this.Split(lo, mid, 1 - axis);
	this.Split(mid + 1, hi, 1 - axis);
};

NearestTargets.prototype.Swap = function(i, j)
{
	var o = this.order[i], x = this.xs[i], z = this.zs[i];
	this.order[i] = this.order[j];
	this.xs[i] = this.xs[j];
	this.zs[i] = this.zs[j];
	this.order[j] = o;
	this.xs[j] = x;
	this.zs[j] = z;
};

NearestTargets.prototype.Find = function(unit)
{
	var targets = this.targets;
	if (!isFinite(unit.x) || !isFinite(unit.z))
	{
		var best = -1, bestDistance = Infinity;
		for (var i = 0; i < targets.length; ++i)
		{
			var d = Distance(unit, targets[i]);
			if (d < bestDistance)
			{
				best = i;
				bestDistance = d;
			}
		}
		return best == -1 ? null : targets[best];
	}
	this.best = -1;
	this.bestDistance = Infinity;
	this.Search(unit.x, unit.z, 0, this.order.length, 0);
	return this.best == -1 ? null : targets[this.best];
};

NearestTargets.prototype.Search = function(x, z, lo, hi, axis)
{
	if (lo >= hi)
		return;
	var mid = (lo + hi) >> 1;
	var dx = x - this.xs[mid], dz = z - this.zs[mid];
	var d = Math.sqrt(dx * dx + dz * dz), i = this.order[mid];
	if (d < this.bestDistance || (d == this.bestDistance && i < this.best))
	{
		this.best = i;
		this.bestDistance = d;
	}
	var side = axis ? dz : dx;
	if (side < 0)
	{
		this.Search(x, z, lo, mid, 1 - axis);
		if (-side <= this.bestDistance)
			this.Search(x, z, mid + 1, hi, 1 - axis);
	}
	else
	{
		this.Search(x, z, mid + 1, hi, 1 - axis);
		if (side <= this.bestDistance)
			this.Search(x, z, lo, mid, 1 - axis);
	}
};

// A row of the state's units as an object of its own.
function Unit(units, i)
{
	var classes = units.classLists[units.classes[i]];
	return {
		"id": units.id[i],
		"x": units.x[i],
		"z": units.z[i],
		"classes": classes,
		"isUnit": classes.indexOf("Unit") != -1,
		"order": units.orders[units.order[i]]
	};
}

function Centre(units)
{
	if (!units.length)
		return null;
	var x = 0, z = 0;
	for (var u of units)
	{
		x += u.x;
		z += u.z;
	}
	return { "x": x / units.length, "z": z / units.length };
}

function Distance(a, b)
{
	var dx = a.x - b.x, dz = a.z - b.z;
	return Math.sqrt(dx * dx + dz * dz);
}
