// A bot for tests: each turn it reads the state, the passability map and the
// templates object, and posts one command that depends on them alone (so a
// game loaded from a save continues exactly as the uninterrupted one).
function TestBot(settings)
{
	this.player = settings.player;
	this.templates = settings.templates;
}

TestBot.prototype.HandleMessage = function(state)
{
	var templateCount = this.templates ? Object.keys(this.templates).length : 0;
	var mapCells = state.map ? state.map.width * state.map.height : 0;
	if (state.entities.length)
	{
		var target = state.entities[(state.turn + this.player) % state.entities.length];
		Engine.PostCommand({
			"type": "count",
			"entity": target.id,
			"amount": this.player * 100 + templateCount + mapCells + (target.updates % 7),
			"from": "ai" + this.player
		});
	}
	if (state.dumpImage)
		Engine.DumpImage(state.dumpImage, [0, 5, 10, 10], 2, 2, 10);
};
