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
	for (var soldier of soldiers)
	{
		if (soldier.order == "attacking")
			continue;
		var best = null, bestDistance = Infinity;
		for (var target of targets)
		{
			var d = Distance(soldier, target);
			// Ties go to the lower id: the list is in ascending id order.
			if (d < bestDistance)
			{
				best = target;
				bestDistance = d;
			}
		}
		Engine.PostCommand({ "type": "attack", "entities": [soldier.id], "target": best.id });
	}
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
