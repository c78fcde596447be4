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
// on them, and fewer commands make smaller replays.
SkirmishBot.prototype.ORDER_INTERVAL = 10;
// How far from the base toward the enemy the soldiers gather, as a share of
// the distance, and the block they stand in: ranks of BLOCK_WIDTH soldiers,
// SPACING metres apart.
SkirmishBot.prototype.GATHER_SHARE = 0.3;
SkirmishBot.prototype.BLOCK_WIDTH = 10;
SkirmishBot.prototype.SPACING = 3;

SkirmishBot.prototype.HandleMessage = function(state)
{
	if (!state.units || state.turn % this.ORDER_INTERVAL != 1)
		return;
	var mine = [], soldiers = [], enemies = [];
	for (var unit of state.units)
	{
		if (unit.owner == this.player)
		{
			mine.push(unit);
			// Villagers are units too, but they take no orders.
			if (unit.classes.indexOf("Unit") != -1 && unit.order)
				soldiers.push(unit);
		}
		else if (unit.owner > 0)
			enemies.push(unit);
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

	var targets = enemies.filter(u => u.classes.indexOf("Unit") != -1);
	if (!targets.length)
		targets = enemies;
	var nearest = new NearestTargets(targets);
	for (var soldier of soldiers)
	{
		if (soldier.order == "attacking")
			continue;
		var best = nearest.Find(soldier);
		Engine.PostCommand({ "type": "attack", "entities": [soldier.id], "target": best.id });
	}
};

// The nearest of the targets to a unit: the first in the list among those
// at the least distance, null when no distance is a number below Infinity.
// The targets are kept in order of x, so that a search looks only at those
// whose x lies no further from the unit's than the best distance found yet:
// a distance is never less than its x part alone (positions are multiples of
// 1/65536, whose squares never vanish), so the others cannot be nearer.
function NearestTargets(targets)
{
	this.targets = targets;
	this.byX = [];
	for (var i = 0; i < targets.length; ++i)
		if (isFinite(targets[i].x) && isFinite(targets[i].z))
			this.byX.push(i);
	this.byX.sort((a, b) => targets[a].x - targets[b].x || a - b);
}

NearestTargets.prototype.Find = function(unit)
{
	var targets = this.targets, byX = this.byX;
	var best = -1, bestDistance = Infinity;
	var consider = function(i) {
		var d = Distance(unit, targets[i]);
		if (d < bestDistance || (best != -1 && d == bestDistance && i < best))
		{
			best = i;
			bestDistance = d;
		}
	};
	if (!isFinite(unit.x) || !isFinite(unit.z))
	{
		for (var i = 0; i < targets.length; ++i)
			consider(i);
		return best == -1 ? null : targets[best];
	}
	// The first target whose x is not below the unit's.
	var lo = 0, hi = byX.length;
	while (lo < hi)
	{
		var mid = (lo + hi) >> 1;
		if (targets[byX[mid]].x < unit.x)
			lo = mid + 1;
		else
			hi = mid;
	}
	for (var k = lo; k < byX.length && !(targets[byX[k]].x - unit.x > bestDistance); ++k)
		consider(byX[k]);
	for (var k = lo - 1; k >= 0 && !(unit.x - targets[byX[k]].x > bestDistance); --k)
		consider(byX[k]);
	return best == -1 ? null : targets[best];
};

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
