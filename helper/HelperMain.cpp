// Entry point of the printer helper.
int main(int, char**)
{
    return 0;
}
